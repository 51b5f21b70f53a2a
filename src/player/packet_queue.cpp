// The packet queue between the read thread and one stream's decoder. Markers travel
// in order with the packets so that a seek and the end of input reach the decoder at
// the right point.
#include "player/packet_queue.h"

bool PacketQueue::Put(AVPacket *pkt) {
  PacketPtr copy(ff.av_packet_alloc());
  if (!copy || ff.av_packet_ref(copy.get(), pkt) < 0) return false;
  TQueuedPacket e;
  e.packet = std::move(copy);
  return queue_.Push(std::move(e));
}

void PacketQueue::PutFlush() {
  TQueuedPacket e;
  e.kind = TQueuedPacket::Flush;
  queue_.Push(std::move(e));
}

void PacketQueue::PutEndOfInput() {
  TQueuedPacket e;
  e.kind = TQueuedPacket::EndOfInput;
  queue_.Push(std::move(e));
}

int PacketQueue::Get(TQueuedPacket &out, bool block) {
  if (!block) return queue_.TryPop(out);
  return queue_.Pop(out) ? 1 : -1;
}

void PacketQueue::Flush() { queue_.Clear(); }

void PacketQueue::Abort() { queue_.Abort(); }

void PacketQueue::Start() { queue_.Reopen(); }

bool PacketQueue::Aborted() const { return queue_.Aborted(); }

int PacketQueue::Count() const { return static_cast<int>(queue_.Size()); }

int64_t PacketQueue::Size() const { return queue_.Weight(); }
