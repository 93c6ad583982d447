/*
 * Turns a Run into JSON text, splices that into the page template and puts the finished page on
 * disk. Control runs from writePage through pageHtml to runJson, which hands each batch of
 * triangles to batchJson. Plain settings go through number or list, text through quoted, and the
 * large vertex and frame arrays through base64 first and then quoted. appendPose stands apart from
 * this path: it builds the placement entries that have to be in the Run before it is written.
 */
#include "replay/ReplayWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "replay/ReplayPage.h"

namespace corvena::replay {

namespace {

// Base64 of the little-endian bytes of an array (x86 and ARM Linux are little-endian).
template <typename T>
std::string base64(const std::vector<T>& values) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
  const std::size_t n = values.size() * sizeof(T);
  std::string out;
  // Each group of three bytes, a padded last one included, gives four characters. The float 1 is
  // the bytes 00 00 80 3f, so n is 4, 8 characters are reserved and the text is AACAPw==.
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  // Compares i + 2 with n because n is unsigned: n - 2 would wrap round for an empty array.
  for (; i + 2 < n; i += 3) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += digits[v >> 18];
    out += digits[v >> 12 & 63];
    out += digits[v >> 6 & 63];
    out += digits[v & 63];
  }
  if (i < n) {
    // One or two bytes are left over here. One gives two digits and "==", two give three digits
    // and a single "=".
    const unsigned v = bytes[i] << 16 | (i + 1 < n ? bytes[i + 1] << 8 : 0);
    out += digits[v >> 18];
    out += digits[v >> 12 & 63];
    out += i + 1 < n ? digits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// A JSON string. '<' and '>' are escaped too, so no text can close the
// script element that holds the data.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Read as unsigned so that the bytes of UTF-8 text, 0x80 and up, do not turn negative and match
  // c < 0x20; they are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A number as JSON: finite values with enough digits to round-trip, others 0.
std::string number(double v) {
  // JSON has no token for NaN or infinity, and a single one would make the whole text unparsable.
  if (!std::isfinite(v)) return "0";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Works for any container whose elements convert to double, so float colours and double poses
// share it. An empty one gives [].
template <typename C>
std::string list(const C& values) {
  std::string out = "[";
  bool first = true;
  for (double v : values) {
    if (!first) out += ',';
    first = false;
    out += number(v);
  }
  return out + "]";
}

std::string batchJson(const Batch& b) {
  // The float settings are widened to double before printing, so 0.8f comes out as
  // 0.80000001192092896, which reads back as the same float.
  std::ostringstream o;
  o << "{\"color\":" << list(b.color) << ",\"diffuse\":" << number(b.diffuse) << ",\"ambient\":" << number(b.ambient)
    << ",\"emissive\":" << number(b.emissive) << ",\"specular\":" << number(b.specular)
    << ",\"power\":" << number(b.power) << ",\"positions\":" << quoted(base64(b.positions))
    << ",\"normals\":" << (b.normals.empty() ? std::string("null") : quoted(base64(b.normals))) << "}";
  return o.str();
}

}  // namespace

void appendPose(std::vector<float>& out, const std::array<double, 16>& m) {
  // Rotation matrix to quaternion, from its largest diagonal combination.
  const double r00 = m[0], r01 = m[1], r02 = m[2], r10 = m[4], r11 = m[5], r12 = m[6], r20 = m[8], r21 = m[9],
               r22 = m[10];
  // For a proper rotation the branch taken has s of at least 2, so nothing is divided by a value
  // near zero. A half turn about z has the diagonal -1 -1 1 and trace -1, reaches the last branch
  // with s = 4 and gives x y z w = 0 0 1 0.
  double x, y, z, w;
  const double trace = r00 + r11 + r22;
  if (trace > 0) {
    const double s = 2 * std::sqrt(trace + 1);
    w = s / 4;
    x = (r21 - r12) / s;
    y = (r02 - r20) / s;
    z = (r10 - r01) / s;
  } else if (r00 > r11 && r00 > r22) {
    const double s = 2 * std::sqrt(1 + r00 - r11 - r22);
    w = (r21 - r12) / s;
    x = s / 4;
    y = (r01 + r10) / s;
    z = (r02 + r20) / s;
  } else if (r11 > r22) {
    const double s = 2 * std::sqrt(1 + r11 - r00 - r22);
    w = (r02 - r20) / s;
    x = (r01 + r10) / s;
    y = s / 4;
    z = (r12 + r21) / s;
  } else {
    const double s = 2 * std::sqrt(1 + r22 - r00 - r11);
    w = (r10 - r01) / s;
    x = (r02 + r20) / s;
    y = (r12 + r21) / s;
    z = s / 4;
  }
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  // The negated comparison also catches a NaN length, which n <= 0 would let through. The rotation
  // then falls back to none, while the translation is still taken from the matrix.
  if (!(n > 0) || !std::isfinite(n)) {
    x = y = z = 0;
    w = 1;
  } else {
    x /= n, y /= n, z /= n, w /= n;
  }
  const float pose[kPoseFloats] = {float(m[3]), float(m[7]), float(m[11]), float(x), float(y), float(z), float(w)};
  out.insert(out.end(), pose, pose + kPoseFloats);
}

std::string runJson(const Run& run) {
  std::ostringstream o;
  // The count comes from frameNumbers alone, so the other per-frame arrays must cover the same
  // frames: 100 frames of 6 joints need 600 values in joints.
  const std::size_t count = run.frameNumbers.size();
  o << "{\"format\":1,\"program\":" << quoted(run.program) << ",\"title\":" << quoted(run.title)
    << ",\"frameRate\":" << run.frameRate << ",\"jointCount\":" << run.jointCount << ",\"jointUnits\":[";
  for (std::size_t i = 0; i < run.jointUnits.size(); ++i) o << (i ? "," : "") << quoted(run.jointUnits[i]);
  const SceneView& s = run.scene;
  o << "],\"cartesian\":" << (run.cartesian ? "true" : "false")
    << ",\"scene\":{\"cameraAzimuth\":" << number(s.cameraAzimuth)
    << ",\"cameraElevation\":" << number(s.cameraElevation) << ",\"cameraDistance\":" << number(s.cameraDistance)
    << ",\"cameraTarget\":" << list(s.cameraTarget) << ",\"fieldOfView\":" << number(s.fieldOfView)
    << ",\"lightDistance\":" << number(s.lightDistance) << ",\"lightRange\":" << number(s.lightRange)
    << ",\"lightAttenuation\":" << list(s.lightAttenuation) << ",\"roomHalfWidth\":" << number(s.roomHalfWidth)
    << ",\"roomHeight\":" << number(s.roomHeight) << ",\"axisLength\":" << number(s.axisLength)
    << ",\"trail\":" << (s.trail ? "true" : "false") << "}"
    << ",\"linkCount\":" << run.linkCount << ",\"placementCount\":" << run.placementCount
    << ",\"poseFloats\":" << kPoseFloats << ",\"meshes\":[";
  for (std::size_t i = 0; i < run.meshes.size(); ++i) {
    o << (i ? "," : "") << "{\"placement\":" << run.meshes[i].placement << ",\"batches\":[";
    for (std::size_t j = 0; j < run.meshes[i].batches.size(); ++j)
      o << (j ? "," : "") << batchJson(run.meshes[i].batches[j]);
    o << "]}";
  }
  o << "],\"objects\":[";
  for (std::size_t i = 0; i < run.objects.size(); ++i) {
    const Object& ob = run.objects[i];
    o << (i ? "," : "") << "{\"name\":" << quoted(ob.name) << ",\"color\":" << list(ob.color)
      << ",\"pose\":" << list(ob.pose) << ",\"positions\":" << quoted(base64(ob.positions))
      << ",\"normals\":" << (ob.normals.empty() ? std::string("null") : quoted(base64(ob.normals))) << "}";
  }
  o << "],\"frames\":{\"count\":" << count << ",\"number\":" << quoted(base64(run.frameNumbers))
    << ",\"joints\":" << quoted(base64(run.joints)) << ",\"hand\":" << quoted(base64(run.hand))
    << ",\"placements\":" << quoted(base64(run.placements))
    << ",\"gripper\":" << (run.gripper.empty() ? std::string("null") : quoted(base64(run.gripper)))
    << "},\"motions\":[";
  for (std::size_t i = 0; i < run.motions.size(); ++i) {
    const Motion& m = run.motions[i];
    o << (i ? "," : "") << "{\"first\":" << m.first << ",\"last\":" << m.last << ",\"text\":" << quoted(m.text) << "}";
  }
  o << "],\"events\":[";
  for (std::size_t i = 0; i < run.events.size(); ++i) {
    const Event& e = run.events[i];
    o << (i ? "," : "") << "{\"index\":" << e.index << ",\"kind\":" << quoted(e.kind) << ",\"text\":" << quoted(e.text)
      << "}";
  }
  o << "]}";
  return o.str();
}

std::string pageHtml(const Run& run) {
  const std::string& page = pageTemplate();
  const std::size_t at = page.find(kDataMarker);
  std::string out;
  const std::string json = runJson(run);
  // The extra 128 bytes leave room for the two script tags, so the string need not grow while it
  // is filled.
  out.reserve(page.size() + json.size() + 128);
  out.append(page, 0, at);
  // With a JSON type the browser keeps the content as data and does not run it.
  out += "<script type=\"application/json\" id=\"corvena-replay-data\">";
  out += json;
  out += "</script>";
  out.append(page, at + std::strlen(kDataMarker), std::string::npos);
  return out;
}

bool writePage(const Run& run, const std::string& path, std::string* error) {
  // The temporary lies beside the target, so the rename stays within one file system and replaces
  // an older page in one step.
  const std::string temporary = path + ".part";
  {
    std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
    if (!f) {
      if (error) *error = "cannot write " + temporary + ": " + std::strerror(errno);
      return false;
    }
    const std::string html = pageHtml(run);
    f.write(html.data(), static_cast<std::streamsize>(html.size()));
    // Closed before the check because buffered bytes may only reach the disk here; a full disk
    // would otherwise go unnoticed and a cut-off page be renamed into place.
    f.close();
    if (!f) {
      if (error) *error = "cannot write " + temporary + ": " + std::strerror(errno);
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace corvena::replay
