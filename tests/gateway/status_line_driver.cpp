// A program that draws the gateway's console status line on its terminal, for the tmux-driven
// test in gateway_status_test.cpp. Under a clock that stands at 2026-03-14 12:00:00 it draws,
// then after each Enter: changes the sent count and draws again in the same second, then moves
// the clock one second on and draws once more; a last Enter ends it.
// Needs BRASK_HOME naming a folder (an empty one will do).
#include "config/app_context.h"
#include "config/config_keys.h"
#include "foundation/console_screen.h"
#include "foundation/date_time.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"

#include <cstdio>
#include <string>

using namespace brask;

namespace {

void WaitForEnter() {
  int ch = 0;
  while ((ch = std::getchar()) != EOF && ch != '\n' && ch != '\r') {
  }
}

} // namespace

int main() {
  FixedClock clock(CalendarDate::Of(2026, 3, 14), TimeOfDay::Of(12, 0, 0));
  ClockOverride useClock(clock);
  CreateAppContext();
  RegisterConfigKeys();
  int result = 0;
  {
    GatewayServer gateway;
    gateway.counters[kIntervalCounterFirst + kCountSentInternet].store(7);
    gateway.counters[kIncomingInternetCounter].store(2);
    ConsoleScreen* screen = CreateConsoleScreen(false);
    if (screen == nullptr) {
      (void)std::printf("no terminal\n");
      result = 3;
    } else {
      screen->HideCursor();
      screen->UseWhiteOnBlue();
      screen->Clear();
      screen->WriteAt(5, 2, "step 1");
      gateway.DrawStatusLine();
      WaitForEnter();
      gateway.counters[kIntervalCounterFirst + kCountSentInternet].store(99);
      screen->WriteAt(5, 2, "step 2");
      gateway.DrawStatusLine();
      WaitForEnter();
      clock.Advance(1);
      screen->WriteAt(5, 2, "step 3");
      gateway.DrawStatusLine();
      WaitForEnter();
      DestroyConsoleScreen();
    }
  }
  DeleteAppContext();
  return result;
}
