// Test component with an out port "out_<Type>" and an in port "in_<Type>"
// for each basic data type. While active it writes one fixed value of each
// type on every cycle, and prints "<Type> <value>" whenever what an in
// port reads differs from the line it printed last.
#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {
// Keys and values alternate, so an entry is added or removed as a pair. DataTypePeerInit builds
// the profile from this array.
const char* const kProfile[] = {"implementation_id",
                                "DataTypePeer",
                                "type_name",
                                "DataTypePeer",
                                "description",
                                "Writes and prints a value of each basic data type",
                                "version",
                                "1.0.0",
                                "vendor",
                                "Corvena",
                                "category",
                                "Test",
                                "activity_type",
                                "PERIODIC",
                                "kind",
                                "DataFlowComponent",
                                "max_instance",
                                "2",
                                "language",
                                "C++",
                                "lang_type",
                                "compile",
                                ""};

template <class X>
typename std::enable_if<std::is_arithmetic<X>::value>::type show(std::ostream& out, const X& x) {
  // The unary plus promotes narrow types to int, so an octet of 254 prints as 254 and the char 'x'
  // as 120 rather than as raw characters; true prints as 1.
  out << +x;
}
// Must stay ahead of the template below, which calls it. For a const char* both match equally well
// and the non-template wins; without it the template would call itself forever.
inline void show(std::ostream& out, const char* s) { out << '"' << s << '"'; }
// Takes string members and string sequence elements, which convert to const char*. Numbers fail
// that cast, so they stay with the arithmetic overload.
template <class X>
auto show(std::ostream& out, const X& s) -> decltype((void)static_cast<const char*>(s)) {
  show(out, static_cast<const char*>(s));
}

template <class T, class = void>
struct IsSeq : std::false_type {};
// Chosen when data has a length() member, as CORBA sequences do; otherwise the decltype fails
// quietly and the primary template answers false.
template <class T>
struct IsSeq<T, decltype((void)std::declval<const T&>().data.length())> : std::true_type {};

// {1, -2, 3} becomes "[1, -2, 3]", and an empty sequence "[]".
template <class T>
typename std::enable_if<IsSeq<T>::value, std::string>::type text(const T& v) {
  std::ostringstream out;
  out << '[';
  for (CORBA::ULong i = 0; i < v.data.length(); ++i) {
    if (i) {
      out << ", ";
    }
    show(out, v.data[i]);
  }
  out << ']';
  return out.str();
}
template <class T>
typename std::enable_if<!IsSeq<T>::value, std::string>::type text(const T& v) {
  std::ostringstream out;
  show(out, v.data);
  return out.str();
}

// Hides the data type, so that the component can keep ports of different types in one vector.
struct Channel {
  virtual ~Channel() = default;
  virtual void add(RTC::RTObject_impl& rtc) = 0;
  virtual void write() = 0;
  virtual void print(const std::string& instance) = 0;
};

template <class T>
struct Typed : Channel {
  std::string name;
  // The ports are bound to these two values, so they are declared first: they are constructed
  // before the ports and destroyed after them.
  T outValue{};
  T inValue{};
  RTC::OutPort<T> out;
  RTC::InPort<T> in;
  // Empty until the first print. text() yields at least one character for each type used here, so
  // the first value read is printed.
  std::string last;

  Typed(const std::string& n, const std::function<void(T&)>& fill)
      : name(n), out(("out_" + n).c_str(), outValue), in(("in_" + n).c_str(), inValue) {
    fill(outValue);
  }
  void add(RTC::RTObject_impl& rtc) override {
    rtc.addOutPort(("out_" + name).c_str(), out);
    rtc.addInPort(("in_" + name).c_str(), in);
  }
  void write() override { out.write(); }
  void print(const std::string& instance) override {
    // Pushed values as they come; a pulled one on every cycle.
    while (in.isNew() ? in.read() : false) {
      emit(instance);
    }
    if (in.read()) {
      emit(instance);
    }
  }
  // Compares the text, not the value: with the stream's six significant digits, 1.0000001 and
  // 1.0000002 both read "1" and count as unchanged. The flush lets a process reading the output
  // see the line at once.
  void emit(const std::string& instance) {
    std::string t = text(inValue);
    if (t != last) {
      last = t;
      std::cout << instance << ": " << name << ' ' << t << '\n' << std::flush;
    }
  }
};

template <class T, class E>
std::function<void(T&)> items(std::vector<E> values) {
  return [values](T& v) {
    // The length comes first, because indexing does not grow a CORBA sequence.
    v.data.length(static_cast<CORBA::ULong>(values.size()));
    for (CORBA::ULong i = 0; i < values.size(); ++i) {
      v.data[i] = values[i];
    }
  };
}

template <class T, class E>
std::function<void(T&)> one(E value) {
  return [value](T& v) { v.data = value; };
}
}  // namespace

// The constructor builds the channels, onInitialize registers their ports, and onExecute then
// works through them on each cycle.
class DataTypePeer : public RTC::DataFlowComponentBase {
 public:
  explicit DataTypePeer(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {
    using namespace RTC;
    add<TimedShort>("TimedShort", one<TimedShort>(static_cast<CORBA::Short>(-12345)));
    // Several values lie beyond the signed range of their width, so a signedness mistake shows in
    // the text: 65000 read as a signed 16-bit number would print as -536.
    add<TimedUShort>("TimedUShort", one<TimedUShort>(static_cast<CORBA::UShort>(65000)));
    add<TimedLong>("TimedLong", one<TimedLong>(static_cast<CORBA::Long>(-2000000000)));
    add<TimedULong>("TimedULong", one<TimedULong>(static_cast<CORBA::ULong>(4000000000u)));
    add<TimedFloat>("TimedFloat", one<TimedFloat>(-1.25f));
    add<TimedDouble>("TimedDouble", one<TimedDouble>(7.345));
    add<TimedBoolean>("TimedBoolean", one<TimedBoolean>(true));
    add<TimedOctet>("TimedOctet", one<TimedOctet>(static_cast<CORBA::Octet>(254)));
    add<TimedChar>("TimedChar", one<TimedChar>('x'));
    add<TimedString>("TimedString", [](TimedString& v) { v.data = CORBA::string_dup("jointPosition"); });
    add<TimedShortSeq>("TimedShortSeq", items<TimedShortSeq, CORBA::Short>({1, -2, 3}));
    add<TimedLongSeq>("TimedLongSeq", items<TimedLongSeq, CORBA::Long>({51, -52, 53}));
    add<TimedULongSeq>("TimedULongSeq", items<TimedULongSeq, CORBA::ULong>({1, 4000000000u}));
    add<TimedFloatSeq>("TimedFloatSeq", items<TimedFloatSeq, CORBA::Float>({1.5f, -2.5f}));
    add<TimedDoubleSeq>("TimedDoubleSeq", items<TimedDoubleSeq, CORBA::Double>({0.5, -1e300, 3}));
    add<TimedOctetSeq>("TimedOctetSeq", items<TimedOctetSeq, CORBA::Octet>({0, 255, 7}));
    add<TimedBooleanSeq>("TimedBooleanSeq", items<TimedBooleanSeq, CORBA::Boolean>({true, false}));
    add<TimedStringSeq>("TimedStringSeq", [](TimedStringSeq& v) {
      v.data.length(2);
      v.data[0] = CORBA::string_dup("a");
      v.data[1] = CORBA::string_dup("");
    });
  }

  RTC::ReturnCode_t onInitialize() override {
    for (auto& c : channels_) {
      c->add(*this);
    }
    return RTC::RTC_OK;
  }

  // The out ports are all written before an in port is read, so a slow or silent input does not
  // hold back this cycle's output.
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    for (auto& c : channels_) {
      c->write();
    }
    for (auto& c : channels_) {
      c->print(getInstanceName());
    }
    return RTC::RTC_OK;
  }

 private:
  // T has to be named by the caller, since it cannot be deduced from a lambda passed as fill.
  template <class T>
  void add(const std::string& name, const std::function<void(T&)>& fill) {
    channels_.emplace_back(new Typed<T>(name, fill));
  }

  std::vector<std::unique_ptr<Channel>> channels_;
};

// C linkage keeps the symbol unmangled, so it can be found by name in the loaded module.
extern "C" void DataTypePeerInit(RTC::Manager* manager) {
  coil::Properties profile(kProfile);
  manager->registerFactory(profile, RTC::Create<DataTypePeer>, RTC::Delete<DataTypePeer>);
}
