// libFuzzer entry point; the body and its properties are in fuzz_bodies.h.
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  penmoor::fuzz::paths(data, size);
  return 0;
}
