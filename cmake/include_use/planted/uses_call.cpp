// Planted for the include-use check's own test: waits on descriptors without <poll.h>, and calls
// a member of the same name, which is no C library call.
#include <string>

struct File {
  void poll() {}
};

void Wait(File& file, int descriptor) {
  file.poll();
  ::poll(nullptr, 0, descriptor);
}
