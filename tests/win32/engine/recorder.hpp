// What the engine double's objects share: the log of every call made on
// them, in order.
#pragma once

#include <windows.h>
#undef MessageBox  // the desktop interface has a type of that name

#include <WebView2.h>

// COM objects go with their last Release, on their own type.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

#include <string>
#include <vector>

namespace orvalis::engine {

// Every method called on the double, by name, with what it was given where
// that matters ("Navigate http://...").
std::vector<std::string>& calls();

class Recorded {
 protected:
  void record(const std::string& what) { calls().push_back(what); }
};

}  // namespace orvalis::engine
