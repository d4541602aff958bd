/* A do-nothing program that only carries the resources of its .rc file. */
int main(void) { return 0; }
