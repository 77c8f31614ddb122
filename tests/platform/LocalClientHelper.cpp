// A client of the recording local server for the orphan test: creates one
// object, prints the server's process id, then waits forever, idle or (with
// "calculate") inside a call to a server that sleeps in Calculate.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "server/CoKeltCoil.h"
#include "tests/fixtures/RecordingCoil/RecordingCoil.h"

int main(int argc, char** argv) {
  CoInitialize();
  try {
    ComPtr<IKeltCoil> coil = CoKeltCoil::Create(CLASS_RecordingCoil);
    std::printf("%d\n", CoLocalServerProcessId(coil.Get()));
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "calculate") == 0) {
      double value = 0;
      coil->Calculate(&value);
    }
    for (;;) ::pause();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
