// The test programs' output goes straight through, unbuffered: a program
// that Wine ends early still shows how far it got, and one that shows
// nothing at all never reached its first test.
#include <cstdio>

namespace {

const bool unbuffered = [] {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}();

}  // namespace
