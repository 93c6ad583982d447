/*
 * Delivers the values written to an out port to its connections. writeCdr() serializes a value at
 * most once per byte order, then either stores the bytes in a buffer that the peer empties through
 * get(), or pushes them to the peer, in the writer's thread or through the connection's sender
 * thread. writeMutex_ lets one write run at a time and guards the status list; each Connector has
 * its own mutex for its queue and flags, released during the push call. release() stops the sender
 * for good, and join() waits for it to end.
 */
#include <rtm/OutPortBase.h>

#include "DataPortConfig.h"
#include "DataPortSupport.h"

#include <rtm/idl/DataPortSkel.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <thread>

namespace RTC {
namespace {
// The object a pulling peer gets serialized values from.
class OutPortCdrServant : public virtual POA_OpenRTM::OutPortCdr {
 public:
  // Sharing ownership keeps the buffer alive for a get() still running when the connection lets go
  // of it.
  explicit OutPortCdrServant(std::shared_ptr<detail::CdrBuffer> buffer) : buffer_(std::move(buffer)) {}

  OpenRTM::PortStatus get(OpenRTM::CdrData_out data) override {
    std::string bytes;
    detail::CdrBuffer::Result r = buffer_->read(bytes);
    // Allocated before the result is looked at, because an out sequence must be returned even with
    // an error status.
    data = new OpenRTM::CdrData();
    if (r == detail::CdrBuffer::Ok) {
      data->length(static_cast<CORBA::ULong>(bytes.size()));
      if (!bytes.empty()) {
        std::memcpy(data->get_buffer(), bytes.data(), bytes.size());
      }
      return OpenRTM::PORT_OK;
    }
    switch (r) {
      case detail::CdrBuffer::Empty:
        return OpenRTM::BUFFER_EMPTY;
      case detail::CdrBuffer::Timeout:
        return OpenRTM::BUFFER_TIMEOUT;
      case detail::CdrBuffer::Closed:
        return OpenRTM::UNKNOWN_ERROR;
      default:
        return OpenRTM::PORT_ERROR;
    }
  }

 private:
  std::shared_ptr<detail::CdrBuffer> buffer_;
};

// Names the peer's result from the sender's side: its full buffer is SEND_FULL and its timeout
// SEND_TIMEOUT, while writeCdr() uses BUFFER_FULL and BUFFER_TIMEOUT for this port's own buffer. A
// SEND_TIMEOUT from here also stalls a flush connection.
DataPortStatus fromPortStatus(OpenRTM::PortStatus s) {
  switch (s) {
    case OpenRTM::PORT_OK:
      return DataPortStatus::PORT_OK;
    case OpenRTM::PORT_ERROR:
      return DataPortStatus::PORT_ERROR;
    case OpenRTM::BUFFER_FULL:
      return DataPortStatus::SEND_FULL;
    case OpenRTM::BUFFER_EMPTY:
      return DataPortStatus::BUFFER_EMPTY;
    case OpenRTM::BUFFER_TIMEOUT:
      return DataPortStatus::SEND_TIMEOUT;
    default:
      return DataPortStatus::UNKNOWN_ERROR;
  }
}

// Overwrites the time inside serialized bytes, so bigEndian must be the order they were written
// in. 1500000000 ns is split into 1 s and 500000000 ns.
void stampNow(std::string& bytes, bool bigEndian) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  detail::stampCdr(bytes, bigEndian, static_cast<CORBA::ULong>(ns / 1000000000),
                   static_cast<CORBA::ULong>(ns % 1000000000));
}
}  // namespace

// The sending side of one connection. mutex guards the queue, the flags and the thread handle;
// stampOnSend and peer are set before a sender starts and are read without it.
struct OutPortBase::Connector : detail::DataConnection {
  bool stampOnSend = false;

  // push: the in port's object, and the sender thread of new, periodic
  // and of a flush connection whose peer stopped answering in time
  OpenRTM::InPortCdr_var peer;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  // Kept apart from the queue because a periodic connection repeats it after the queue was
  // emptied.
  std::string latest;
  bool haveLatest = false;
  bool stop = false;
  bool stalled = false;  // flush: hand values to the sender until the peer answers
  bool lost = false;
  bool busy = false;  // the sender is in a call
  int skipped = 0;    // values still to leave out (skip policy)
  DataPortStatus lastStatus = DataPortStatus::PORT_OK;
  std::thread sender;

  ~Connector() override {
    // The sender must be told to stop before it is waited for, and destroying a std::thread that
    // is still joinable would end the process.
    release();
    join();
  }

  // Must be called without mutex, as it waits for the peer. May change bytes when it stamps them.
  DataPortStatus put(std::string& bytes) {
    if (stampOnSend) {
      stampNow(bytes, config.bigEndian);
    }
    // The false makes the sequence borrow the string's memory instead of owning it, so bytes must
    // stay unchanged until the call returns.
    OpenRTM::CdrData data(static_cast<CORBA::ULong>(bytes.size()), static_cast<CORBA::ULong>(bytes.size()),
                          reinterpret_cast<CORBA::Octet*>(&bytes[0]), false);
    try {
      return fromPortStatus(peer->put(data));
    } catch (const CORBA::SystemException& e) {
      return detail::callFailure(e);
    }
  }

  // Keeps bytes for the sender: the newest only, or all (bounded by the
  // buffer length, the oldest dropped first).
  void enqueue(const std::string& bytes) {
    // Clearing first leaves one value at most. Otherwise, with a length of 3 and three values
    // waiting, the oldest goes and the new one makes three again.
    if (config.pushPolicy == detail::DataConnectorConfig::Newest || stalled) {
      queue.clear();
    } else if (queue.size() >= config.buffer.length) {
      queue.pop_front();
    }
    queue.push_back(bytes);
    latest = bytes;
    haveLatest = true;
    wake.notify_all();
  }

  // The values to send now, per push policy.
  std::vector<std::string> take() {
    // Called with mutex held. A stalled connection is treated as newest only, whatever its policy.
    std::vector<std::string> out;
    const bool periodic = config.subscription == detail::DataConnectorConfig::Periodic && !stalled;
    if (periodic && config.pushPolicy == detail::DataConnectorConfig::Newest) {
      // The newest value, again every period.
      if (haveLatest) {
        out.push_back(latest);
      }
      queue.clear();
      return out;
    }
    switch (stalled ? detail::DataConnectorConfig::Newest : config.pushPolicy) {
      case detail::DataConnectorConfig::All:
        out.assign(queue.begin(), queue.end());
        queue.clear();
        break;
      case detail::DataConnectorConfig::Fifo:
        // One value for each call: a periodic sender thus sends one per period, while the others
        // come straight back as long as the queue is not empty.
        if (!queue.empty()) {
          out.push_back(queue.front());
          queue.pop_front();
        }
        break;
      case detail::DataConnectorConfig::Skip:
        // One value sent, then skip_count values left out.
        while (!queue.empty()) {
          // With skipCount 2 and values 1 to 5 queued, 1 and 4 are sent; skipped is then 1 and
          // carries over, so value 6 is left out and 7 is sent.
          if (skipped == 0) {
            out.push_back(queue.front());
            skipped = config.skipCount;
          } else {
            --skipped;
          }
          queue.pop_front();
        }
        break;
      case detail::DataConnectorConfig::Newest:
        if (!queue.empty()) {
          out.push_back(queue.back());
          queue.clear();
        }
        break;
    }
    return out;
  }

  void run() {
    using clock = std::chrono::steady_clock;
    const bool periodic = config.subscription == detail::DataConnectorConfig::Periodic;
    // The period was checked when the connection was made: it fits the clock.
    const auto period =
        periodic ? std::chrono::duration_cast<clock::duration>(config.pushPeriod) : clock::duration::zero();
    auto next = clock::now() + period;
    // The lock is held throughout the loop except while waiting and during put().
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop && !lost) {
      if (periodic && !stalled) {
        // Waits for stop only, so the notification from enqueue() does not cut a period short.
        wake.wait_until(lock, next, [this] { return stop; });
        if (stop) {
          break;
        }
        next += period;
        const auto now = clock::now();
        // After a long call the missed periods are dropped, not made up in a burst: with a period
        // of 100 ms, next at 300 and the clock at 450, the next turn is due at 550.
        if (next < now) {
          next = now + period;
        }
      } else {
        wake.wait(lock, [this] { return stop || !queue.empty(); });
        if (stop) {
          break;
        }
      }
      std::vector<std::string> items = take();
      for (std::string& item : items) {
        // Tells writeCdr() that an older value is still on its way, so a new one is queued and
        // cannot overtake it.
        busy = true;
        // Lets the writer queue values and release() set stop while the peer is slow.
        lock.unlock();
        DataPortStatus s = put(item);
        lock.lock();
        busy = false;
        lastStatus = s;
        if (s == DataPortStatus::CONNECTION_LOST) {
          // Ends the thread and drops the items left; the next writeCdr() sees the flag and
          // disconnects.
          lost = true;
          break;
        }
        if (stalled && s != DataPortStatus::SEND_TIMEOUT) {
          // The peer answers again: back to putting inside write().
          stalled = false;
        }
        if (stop) {
          break;
        }
      }
    }
  }

  // Called holding mutex; never once the connection is released.
  void startSender() {
    // A sender that has worked through a stall stays waiting and serves the next one. Once stop is
    // set none may start, since join() may already have taken the handle.
    if (!sender.joinable() && !stop) {
      sender = std::thread([this] { run(); });
    }
  }

  void release() override {
    {
      // Changing stop under the mutex keeps the sender from missing the wake-up between its test
      // and its wait.
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
      wake.notify_all();
    }
    DataConnection::release();
  }

  void join() override {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The handle is moved out so that the wait happens without mutex, which run() needs to
      // finish. A second call finds nothing to join.
      t = std::move(sender);
    }
    if (t.joinable()) {
      // A thread cannot join itself; on the sender's own thread it is detached instead.
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
  }
};

OutPortBase::OutPortBase(const char* name, const char* data_type) : DataPortBase(name, data_type, false) {}

OutPortBase::~OutPortBase() {
  deactivate();
  deactivateInterfaces();
}

DataPortStatusList OutPortBase::getStatusList() {
  // Waits for a write in progress, including its remote calls.
  std::lock_guard<std::mutex> lock(writeMutex_);
  return statusList_;
}

DataPortStatus OutPortBase::getStatus(int index) {
  std::lock_guard<std::mutex> lock(writeMutex_);
  // Index counts the connections in the order of the last write. The list is empty when that write
  // found none.
  if (index < 0 || static_cast<std::size_t>(index) >= statusList_.size()) {
    return DataPortStatus::UNKNOWN_ERROR;
  }
  return statusList_[static_cast<std::size_t>(index)];
}

std::shared_ptr<detail::DataConnection> OutPortBase::newConnection(const detail::DataConnectorConfig& config) {
  auto c = std::make_shared<Connector>();
  c->stampOnSend = config.timestampOnSend && hasTimestamp();
  return c;
}

PortableServer::ServantBase* OutPortBase::newServant(const detail::DataConnection& c) {
  return new OutPortCdrServant(c.buffer);
}

bool OutPortBase::attachPeer(detail::DataConnection& c, CORBA::Object_ptr obj) {
  // Valid because newConnection() makes each connection of this port a Connector.
  auto& conn = static_cast<Connector&>(c);
  conn.peer = detail::narrowBounded<OpenRTM::InPortCdr>(obj, conn.config.callTimeout);
  if (CORBA::is_nil(conn.peer.in())) {
    return false;
  }
  // A flush connection gets its thread only when a put() times out.
  if (conn.config.subscription != detail::DataConnectorConfig::Flush) {
    std::lock_guard<std::mutex> lock(conn.mutex);
    conn.startSender();
  }
  return true;
}

bool OutPortBase::writeCdr(const void* value) {
  std::lock_guard<std::mutex> writeLock(writeMutex_);
  // The shared pointers keep the connections alive to the end of the write, even if one is
  // released meanwhile.
  const std::vector<std::shared_ptr<detail::DataConnection>> conns = connections();
  statusList_.clear();
  if (conns.empty()) {
    return false;
  }
  // Slot 0 holds the little-endian form, slot 1 the big-endian one; each is made when the first
  // connection needs it.
  std::string bytes[2];
  bool made[2] = {false, false};
  std::vector<std::string> lost;
  bool ok = true;
  for (auto& base : conns) {
    Connector* const c = static_cast<Connector*>(base.get());
    const int order = c->config.bigEndian ? 1 : 0;
    if (!made[order]) {
      serialize(value, order == 1, bytes[order]);
      made[order] = true;
    }
    DataPortStatus status = DataPortStatus::PORT_OK;
    if (c->config.flow == detail::DataConnectorConfig::Pull) {
      // The buffer takes the string over and the stamp alters it, so the shared bytes must stay
      // intact for the next connection.
      std::string copy = bytes[order];
      if (c->stampOnSend) {
        stampNow(copy, c->config.bigEndian);
      }
      switch (c->buffer->write(std::move(copy))) {
        case detail::CdrBuffer::Ok:
          status = DataPortStatus::PORT_OK;
          break;
        case detail::CdrBuffer::Full:
          status = DataPortStatus::BUFFER_FULL;
          break;
        case detail::CdrBuffer::Timeout:
          status = DataPortStatus::BUFFER_TIMEOUT;
          break;
        default:
          status = DataPortStatus::PORT_ERROR;
          break;
      }
    } else {
      std::unique_lock<std::mutex> lock(c->mutex);
      if (c->stop) {
        status = DataPortStatus::CONNECTION_LOST;
      } else if (c->lost) {
        status = DataPortStatus::CONNECTION_LOST;
      } else if (c->config.subscription == detail::DataConnectorConfig::Flush && !c->stalled && !c->busy &&
                 c->queue.empty()) {
        // In order: only while the sender (after a stall) has nothing left.
        lock.unlock();
        std::string copy = bytes[order];
        status = c->put(copy);
        lock.lock();
        c->lastStatus = status;
        if (status == DataPortStatus::SEND_TIMEOUT) {
          // Later values go through the sender thread, newest only and
          // without waiting here, until the peer answers in time again.
          c->stalled = true;
          c->startSender();
        } else if (status == DataPortStatus::CONNECTION_LOST) {
          c->lost = true;
        }
      } else {
        // The result of the previous transfer tells how the peer does.
        status = c->stalled ? DataPortStatus::SEND_TIMEOUT : c->lastStatus;
        // A PORT_OK here therefore means queued, not delivered; a failure of this value shows in a
        // later write.
        c->enqueue(bytes[order]);
      }
      if (c->lost && !c->stop) {
        // Gone while still connected (not disconnected meanwhile).
        status = DataPortStatus::CONNECTION_LOST;
        // Only the id is noted, because this thread holds the mutex that release() also locks;
        // disconnecting waits until the loop is over.
        lost.push_back(c->id);
      }
    }
    statusList_.push_back(status);
    if (status != DataPortStatus::PORT_OK) {
      ok = false;
    }
  }
  // A peer that is gone is disconnected here, on the writer's side.
  for (const std::string& id : lost) {
    std::cerr << "rtm: port " << getName() << ": connection " << id << " lost, disconnecting" << std::endl;
    try {
      // An exception from here is not passed on; the status list already shows the connection as
      // lost.
      disconnect(id.c_str());
    } catch (const CORBA::Exception&) {
    }
  }
  return ok;
}
}  // namespace RTC
