/*
 * Saves and loads pictures as packed 8-bit RGB through libpng. Saving encodes into a temporary
 * file and renames it over the target only once the flush and close have succeeded, so a reader
 * finds either the old picture or the whole new one. Failures return false and fill error when the
 * caller passed one.
 */
#include "PngFile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace corvena {
namespace {

// libpng reports errors by longjmp; keep the C++ objects outside that frame.
bool writeStream(std::FILE* f, int width, int height, const std::uint8_t* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // An error raised by the libpng calls below resumes here with a nonzero value, so both structs
  // are freed; the caller still has to close f.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string* error) {
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * height * 3) {
    if (error) *error = "picture size does not match its pixels";
    return false;
  }
  // The process id keeps two processes saving the same picture out of each other's temporary file.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = writeStream(f, width, height, rgb.data());
  // The call stands left of && so that it runs even after a failed encode; fclose below must
  // likewise always run to release the stream.
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    std::remove(temp.c_str());
    if (error) *error = "cannot write " + temp;
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first because remove may overwrite errno.
    const int e = errno;
    std::remove(temp.c_str());
    if (error) *error = "cannot rename " + temp + " to " + path + ": " + std::strerror(e);
    return false;
  }
  return true;
}

bool readPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgb, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (error) *error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  // The zero fill matters: with no background given, libpng blends pixels that carry alpha onto
  // what the buffer holds, here black.
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    if (error) *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

}  // namespace corvena
