#include "app/ZocHooks.h"

// Test programs that link the application wire the lower layers' notices to
// the user interface the way the program does at start-up, so that dialogs
// and toasts raised below the interface reach it as they do in the program.
namespace {
const bool sInstalled = (ZocHooks::Install(), true);
}
