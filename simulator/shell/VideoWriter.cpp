/*
 * Encodes RGBA frames into a video file on a background thread. The caller's write and repeat put
 * items into a bounded queue; run takes them out, and Encoder converts, compresses and muxes them.
 * Pixel buffers circulate: write trades the caller's full buffer for a spare one, and run returns
 * it after encoding. One mutex guards the queue, the spares, the error and the frame count, while
 * the Encoder itself is used without a lock because close joins the thread before finishing the
 * file.
 */
#include "shell/VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace corvena {

namespace {

enum class Format { none, mp4, webm, gif };

Format formatOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory: "out.mp4/clip" has no
  // extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return Format::none;
  std::string ext = path.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "mp4") return Format::mp4;
  if (ext == "webm") return Format::webm;
  if (ext == "gif") return Format::gif;
  return Format::none;
}

std::string averror(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// GIF: a 6 x 6 x 6 colour cube, each channel to its nearest of 0, 51, ... 255.
constexpr int kCubeLevels = 6;

// Adding 127 rounds to the nearest level: 25 gives 252 / 255 = 0, 26 gives 257 / 255 = 1, and 255
// gives 5.
std::uint8_t cubeLevel(int v) { return static_cast<std::uint8_t>((v * (kCubeLevels - 1) + 127) / 255); }

}  // namespace

bool knownVideoFormat(const std::string& path) { return formatOf(path) != Format::none; }

const char* videoFormats() { return ".mp4, .webm or .gif"; }

// Owns the FFmpeg objects of one file. open can stop at any step, so the pointers start null and
// the destructor frees whatever exists by then.
struct VideoWriter::Encoder {
  Format kind = Format::none;
  int width = 0, height = 0;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::int64_t pts = 0;
  bool pictureReady = false;  // the frame holds a picture to repeat
  std::array<std::uint8_t, 256> level{};

  ~Encoder() {
    if (sws) sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format) {
      // After a completed finish, avio_closep has already set pb to null, so the file is not
      // closed twice.
      if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  bool fail(std::string& error, const std::string& what, int code) {
    error = what + (code < 0 ? ": " + averror(code) : std::string());
    return false;
  }

  bool open(const std::string& path, int w, int h, int fps, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);  // the encoders' own chatter stays out of the program's stderr
    kind = formatOf(path);
    width = w;
    height = h;
    if (kind == Format::none) return fail(error, std::string("unknown video format; use ") + videoFormats(), 0);
    int rc = avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str());
    if (rc < 0 || !format) return fail(error, "no muxer for " + path, rc);

    // The first encoder of the list that this FFmpeg build has.
    std::vector<const char*> names;
    switch (kind) {
      case Format::mp4:
        names = {"libx264", "mpeg4"};
        break;
      case Format::webm:
        names = {"libvpx", "libvpx-vp9"};
        break;
      default:
        names = {"gif"};
        break;
    }
    const AVCodec* encoder = nullptr;
    for (const char* n : names)
      if ((encoder = avcodec_find_encoder_by_name(n))) break;
    if (!encoder) return fail(error, std::string("this FFmpeg has no encoder ") + names.front(), 0);

    codec = avcodec_alloc_context3(encoder);
    stream = avformat_new_stream(format, nullptr);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!codec || !stream || !frame || !packet) return fail(error, "out of memory", 0);
    codec->width = w;
    codec->height = h;
    // One tick is one frame, so pts is simply a frame counter: at 60 frames per second, pts 90 is
    // 1.5 seconds.
    codec->time_base = AVRational{1, fps};
    codec->framerate = AVRational{fps, 1};
    codec->pix_fmt = kind == Format::gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
    // thread and stops at four.
    codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // Some containers keep the codec headers once in the file instead of in the stream. The flag
    // has to be set before avcodec_open2, which produces those headers.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (std::strcmp(encoder->name, "libx264") == 0) {
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "crf", "18", 0);
    } else if (std::strcmp(encoder->name, "mpeg4") == 0) {
      codec->flags |= AV_CODEC_FLAG_QSCALE;
      // With the QSCALE flag the quality is fixed rather than the bit rate; global_quality is in
      // lambda units, so quantiser 3 is scaled by FF_QP2LAMBDA.
      codec->global_quality = FF_QP2LAMBDA * 3;
    } else if (kind == Format::webm) {
      // VP8 keeps up only in its real-time mode, spread over token partitions.
      codec->bit_rate = 4000000;
      codec->slices = 4;
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
    }
    rc = avcodec_open2(codec, encoder, &options);
    // avcodec_open2 leaves the options it did not recognise in the dictionary, which still has to
    // be freed, also when opening failed.
    av_dict_free(&options);
    if (rc < 0) return fail(error, std::string("cannot start the encoder ") + encoder->name, rc);
    // Copied only after the encoder is open, because the headers it generates are part of the
    // parameters.
    rc = avcodec_parameters_from_context(stream->codecpar, codec);
    if (rc < 0) return fail(error, "cannot describe the video stream", rc);
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;

    frame->format = codec->pix_fmt;
    frame->width = w;
    frame->height = h;
    rc = av_frame_get_buffer(frame, 0);
    if (rc < 0) return fail(error, "cannot allocate a frame", rc);
    if (kind == Format::gif) {
      for (int v = 0; v < 256; ++v) level[static_cast<std::size_t>(v)] = cubeLevel(v);
    } else {
      sws = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, codec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!sws) return fail(error, "cannot set up the colour conversion", 0);
    }

    if (!(format->oformat->flags & AVFMT_NOFILE)) {
      rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
      if (rc < 0) return fail(error, "cannot create " + path, rc);
    }
    rc = avformat_write_header(format, nullptr);
    if (rc < 0) return fail(error, "cannot write the header of " + path, rc);
    return true;
  }

  // Writes palette and indices for one picture, ignoring alpha. The index is 36r + 6g + b over
  // levels 0 to 5, and the palette loop undoes it. Pixel (255, 128, 0) has levels 5, 3, 0, so
  // index 198, which the palette shows as (255, 153, 0). Entries 216 to 255 are unused and black.
  void fillGif(const std::uint8_t* rgba) {
    auto* palette = reinterpret_cast<std::uint32_t*>(frame->data[1]);
    for (int i = 0; i < 256; ++i) {
      const int r = i / 36, g = i / 6 % 6, b = i % 6;
      palette[i] = i < 216
                       ? 0xff000000u | std::uint32_t(r * 51) << 16 | std::uint32_t(g * 51) << 8 | std::uint32_t(b * 51)
                       : 0xff000000u;
    }
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * width * 4;
      std::uint8_t* dst = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
      for (int x = 0; x < width; ++x, src += 4)
        dst[x] = static_cast<std::uint8_t>(level[src[0]] * 36 + level[src[1]] * 6 + level[src[2]]);
    }
  }

  // Sends one frame (null: the end) and writes the packets the encoder has ready.
  bool send(AVFrame* f, std::string& error) {
    // The encoder may hold frames back, so one frame sent can yield no packet or several.
    int rc = avcodec_send_frame(codec, f);
    if (rc < 0) return fail(error, "cannot encode a frame", rc);
    for (;;) {
      rc = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants another frame first; EOF means that it is drained after the
      // null frame. Both are normal ends of the loop.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return fail(error, "cannot encode a frame", rc);
      // Writing the header may have changed the stream's time base, so encoder ticks are
      // converted: pts 30 in sixtieths becomes 500 in a stream that counts milliseconds.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      rc = av_interleaved_write_frame(format, packet);
      if (rc < 0) return fail(error, "cannot write the video", rc);
    }
  }

  // One frame: new pixels, or (null) the picture before again.
  bool encode(const std::uint8_t* rgba, std::string& error) {
    if (!rgba && !pictureReady) {
      // Nothing shown before: black.
      const std::vector<std::uint8_t> black(static_cast<std::size_t>(width) * height * 4, 0);
      return encode(black.data(), error);
    }
    if (rgba) {
      // The encoder may still refer to the buffers of an earlier frame. This gives the frame its
      // own copy when they are shared, so that new pixels do not alter a picture still waiting
      // inside the encoder.
      const int rc = av_frame_make_writable(frame);
      if (rc < 0) return fail(error, "cannot reuse a frame", rc);
      if (kind == Format::gif) {
        fillGif(rgba);
      } else {
        const std::uint8_t* const src[1] = {rgba};
        const int stride[1] = {width * 4};
        sws_scale(sws, src, stride, 0, height, frame->data, frame->linesize);
      }
      pictureReady = true;
    }
    // A repeat changes nothing but the time stamp, which must keep rising from frame to frame.
    frame->pts = pts++;
    return send(frame, error);
  }

  bool finish(std::string& error) {
    // Drains the delayed frames first, since no packet may follow the trailer.
    if (!send(nullptr, error)) return false;
    const int rc = av_write_trailer(format);
    if (rc < 0) return fail(error, "cannot end the video", rc);
    if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) {
      // Closing flushes buffered data, so a late write error, such as a full disk, can first
      // appear here.
      const int closed = avio_closep(&format->pb);
      if (closed < 0) return fail(error, "cannot write the video", closed);
    }
    return true;
  }
};

VideoWriter::VideoWriter() = default;

// Destroying a std::thread that is still joinable terminates the program, so an open writer is
// closed here and its error dropped.
VideoWriter::~VideoWriter() {
  std::string ignored;
  if (isOpen()) close(ignored);
}

bool VideoWriter::open(const std::string& path, int width, int height, int framesPerSecond, std::string& error) {
  if (isOpen()) {
    error = "the video is already open";
    return false;
  }
  auto encoder = std::make_unique<Encoder>();
  if (!encoder->open(path, width, height, framesPerSecond, error)) {
    encoder.reset();
    std::remove(path.c_str());  // nothing usable was written
    return false;
  }
  encoder_ = std::move(encoder);
  closing_ = false;
  frames_ = 0;
  error_.clear();
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  // Eight buffers can be queued and one can be in the encoder while the caller holds another,
  // hence nine spares. At 640 x 480 each takes 1,228,800 bytes.
  spare_.assign(kQueueFrames + 1, std::vector<std::uint8_t>(bytes));
  // Started last: a running thread is what isOpen reports, and run relies on the encoder and the
  // flags set above.
  thread_ = std::thread([this] { run(); });
  return true;
}

void VideoWriter::push(Item item) {
  std::unique_lock<std::mutex> lock(mutex_);
  // changed_ serves the waits for queue room, for a spare buffer and for work, so each wait tests
  // its own condition again after waking.
  changed_.wait(lock, [this] { return queue_.size() < kQueueFrames; });
  queue_.push_back(std::move(item));
  changed_.notify_all();
}

void VideoWriter::write(std::vector<std::uint8_t>& rgba) {
  if (!isOpen()) return;
  Item item;
  item.pixels.swap(rgba);
  {
    // A spare buffer for the caller's next frame, once the encoder gives one back.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !spare_.empty(); });
    rgba.swap(spare_.back());
    spare_.pop_back();
  }
  push(std::move(item));
}

void VideoWriter::repeat() {
  // An item without pixels takes a place in the queue but no spare buffer.
  if (isOpen()) push(Item{});
}

void VideoWriter::run() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
      // Leaves only when the queue is empty, so frames queued before close are still encoded.
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    std::string error;
    bool failed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed = !error_.empty();
    }
    // After a failure frames are still taken (the program never waits on a
    // broken file), but no longer encoded.
    const bool ok = failed || encoder_->encode(item.pixels.empty() ? nullptr : item.pixels.data(), error);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ok) error_ = error;
    if (ok && !failed) ++frames_;
    // Given back after a failure too; otherwise write would run out of spares and wait forever.
    if (!item.pixels.empty()) spare_.push_back(std::move(item.pixels));
    changed_.notify_all();
  }
}

bool VideoWriter::close(std::string& error) {
  if (!isOpen()) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  // From here on the encoder and error_ belong to this thread alone, so the lines below need no
  // lock. The join also makes isOpen false, and a second close returns true at once.
  thread_.join();
  std::string finishError;
  const bool failed = !error_.empty();
  const bool finished = !failed && encoder_->finish(finishError);
  if (failed)
    error = error_;
  else if (!finished)
    error = finishError;
  encoder_.reset();
  spare_.clear();
  return !failed && finished;
}

long VideoWriter::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

}  // namespace corvena
