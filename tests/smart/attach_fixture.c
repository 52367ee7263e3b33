/* A module with no runtime, no thread-local storage and no attach hook of its
 * own: the loader keeps sending it thread notifications until someone turns
 * them off. */
int AttachFixtureAnswer(void) { return 42; }
