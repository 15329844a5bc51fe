// The car thread that drives cars out of the house.
#pragma once

#include <cstdint>

#include "kit/QelThread.h"
#include "parking/PHus.h"

// Until stopped: one drive-out, then a pause of 2 to 4 seconds drawn from the
// thread's own generator, seeded with the calendar second at which run()
// begins. The stop flag is looked at before each drive-out only.
class UdkoerselThread : public QelThread {
 public:
  // `house` is not owned and must outlive the thread.
  explicit UdkoerselThread(PHus* house);
  ~UdkoerselThread() override = default;

  UdkoerselThread(const UdkoerselThread&) = delete;
  UdkoerselThread& operator=(const UdkoerselThread&) = delete;

  int32_t run() override;

 private:
  PHus* house;
};
