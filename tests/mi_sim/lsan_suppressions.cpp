// libx265 3.5 keeps a few small allocations past x265_encoder_close (a bare
// open and close leaks them); they are the library's, not the encoder
// channel's, so the leak checker of the sanitizer builds leaves them out.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
