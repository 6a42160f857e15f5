// A stand-in for a workbench module that tells its build (or, built without
// TELLS_BUILD, one that does not).
#ifdef TELLS_BUILD
extern "C" __attribute__((visibility("default"))) const char16_t* BuildIdentification() { return u"build 2417"; }
#else
extern "C" __attribute__((visibility("default"))) int NoBuildIdentification() { return 0; }
#endif
