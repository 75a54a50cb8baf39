// Defines one zero-initialised int with external linkage; no code runs here.
int dummy_channel_test;
