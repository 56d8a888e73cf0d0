/* A print spooler library that has only the first and the last of the functions the
   printer calls: a library of that name but of another make, or of an older release. */
const char* cupsServer(void) { return "/nonexistent"; }
void ippDelete(void* request) { (void)request; }
