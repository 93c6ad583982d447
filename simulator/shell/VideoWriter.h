// A video file written on a thread of its own: frames of RGBA pixels go into
// a bounded queue (the caller waits while it is full, so no frame is ever
// dropped) and are converted, encoded and muxed by FFmpeg's libraries.
// The file's extension picks the format: .mp4 H.264 (libx264), .webm VP8
// (libvpx), .gif GIF with a fixed 216-colour palette.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvena {

// Whether the extension of `path` names a format the writer offers.
bool knownVideoFormat(const std::string& path);
// The extensions the writer offers, for messages: ".mp4, .webm or .gif".
const char* videoFormats();

class VideoWriter {
 public:
  // Frames waiting for the encoder at most.
  static constexpr std::size_t kQueueFrames = 8;

  VideoWriter();
  ~VideoWriter();  // finishes the file when still open
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Creates the file, sets up its encoder and starts the encoding thread;
  // false (with `error`) when it cannot.
  bool open(const std::string& path, int width, int height, int framesPerSecond, std::string& error);
  bool isOpen() const { return thread_.joinable(); }

  // Queues the next frame: width x height RGBA, top row first. `rgba` comes
  // back holding a spare buffer of the same size. Waits while the queue is full.
  void write(std::vector<std::uint8_t>& rgba);
  // Queues the next frame as the same picture as the one before.
  void repeat();

  // Encodes what is queued, ends the file and stops the thread; false (with
  // `error`) when a frame could not be encoded or written.
  bool close(std::string& error);
  // Frames encoded so far.
  long frames() const;

 private:
  struct Encoder;
  struct Item {
    std::vector<std::uint8_t> pixels;  // empty: the picture before again
  };

  void run();
  void push(Item item);

  std::unique_ptr<Encoder> encoder_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;
  bool closing_ = false;
  long frames_ = 0;
  std::string error_;
};

}  // namespace corvena
