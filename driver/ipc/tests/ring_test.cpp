// Contributes just one global int, set to zero before main.
int dummy_ring_test;
