// The car thread that drives cars into the house.
#pragma once

#include <cstdint>

#include "kit/QelThread.h"
#include "parking/PHus.h"

// Until stopped: one drive-in, then a pause of 4 to 8 seconds drawn from the
// thread's own generator, seeded with the calendar second at which run()
// begins. The stop flag is looked at before each drive-in only.
class IndkoerselThread : public QelThread {
 public:
  // `house` is not owned and must outlive the thread.
  explicit IndkoerselThread(PHus* house);
  ~IndkoerselThread() override = default;

  IndkoerselThread(const IndkoerselThread&) = delete;
  IndkoerselThread& operator=(const IndkoerselThread&) = delete;

  int32_t run() override;

 private:
  PHus* house;
};
