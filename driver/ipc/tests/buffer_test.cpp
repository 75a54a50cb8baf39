// Defines a single global int, zero at start, and runs nothing.
int dummy_buffer_test;
