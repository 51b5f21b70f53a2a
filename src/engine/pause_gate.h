// A gate a worker passes at safe points of its loop: closed, it holds the worker there
// until it is opened again. It decides nothing about when to pause; the component does.
#pragma once

#include "media/manual_event.h"

class TPauseGate {
public:
  // Close the gate: the worker stops at its next Pass().
  void Close() { open_.Reset(); }
  // Open it and release a waiting worker.
  void Open() { open_.Set(); }
  bool IsClosed() const { return !open_.IsSet(); }
  // Called by the worker at a point where holding no lock and no half-written data is
  // guaranteed; returns once the gate is open.
  void Pass() { open_.Wait(); }

private:
  TManualEvent open_{true};
};
