// What the sanitizer builds leave out for libx265, which is not built with
// them:
//   - leaks: libx265 3.5 keeps a few small allocations past
//     x265_encoder_close (a bare open and close leaks them);
//   - races: its worker threads hand rows to each other through atomics the
//     thread sanitizer cannot see inside an uninstrumented library.
// Both are the library's own, not the encoder channel's.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libx265.so\n";
}

extern "C" const char *__tsan_default_suppressions() {
    return "race:libx265.so\n";
}
