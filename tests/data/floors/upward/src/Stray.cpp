// Defines one global integer, which starts at zero.
int stray;
