/*
 * Converts a discovered device's record into the kit's form, and that form to and from a keyed
 * dictionary. encodeWithCoder and initWithCoder must use the same key strings, because a key that
 * differs reads back as an absent text or a zero. Neither touches device_user or device_pwd, so a
 * decoded record has no login.
 */
#include "wifidisk/records/DMPMDeviceInfo.h"

// Leaves dev_uuid, device_user and device_pwd unset. The names differ on the two sides: typeName
// becomes device_type, while type stays the numeric field.
DMPMDeviceInfo DMPMDeviceInfo::from(const DeviceRecord& record) {
  DMPMDeviceInfo info;
  info.ip = kitText(record.ip);
  info.mac = kitText(record.mac);
  info.type = record.type;
  info.dev_name = kitText(record.device_name);
  info.pri_port = record.port;
  info.support_serv = record.suppServ;
  info.miscellaneous = kitText(record.miscellaneous);
  info.device_id = kitText(record.device_id);
  info.device_type = kitText(record.typeName);
  return info;
}

namespace {

// An absent text writes no key at all, which textAt later reads back as absent, so the difference
// between absent and present survives archiving.
void putText(platform::Dictionary& out, const char* key, const KitText& text) {
  if (text) out[key] = platform::Value(*text);
}

// A value of another type counts as absent, so stringValue is called on strings alone.
KitText textAt(const platform::Dictionary& in, const char* key) {
  const auto it = in.find(key);
  if (it == in.end() || !it->second.isString()) return std::nullopt;
  return it->second.stringValue();
}

// A missing key gives 0, the same as the field's default; a stored 0 and a missing number cannot
// be told apart.
int intAt(const platform::Dictionary& in, const char* key) {
  const auto it = in.find(key);
  return it == in.end() ? 0 : int(it->second.toInt());
}

}  // namespace

platform::Dictionary DMPMDeviceInfo::encodeWithCoder() const {
  platform::Dictionary out;
  putText(out, "ip", ip);
  putText(out, "mac", mac);
  // Numbers are written even when 0, widened to 64 bits; intAt narrows them back to int.
  out["type"] = platform::Value(int64_t(type));
  putText(out, "dev_uuid", dev_uuid);
  putText(out, "dev_name", dev_name);
  out["pri_port"] = platform::Value(int64_t(pri_port));
  out["support_serv"] = platform::Value(int64_t(support_serv));
  putText(out, "miscellaneous", miscellaneous);
  putText(out, "device_id", device_id);
  putText(out, "device_type", device_type);
  return out;
}

DMPMDeviceInfo DMPMDeviceInfo::initWithCoder(const platform::Dictionary& in) {
  DMPMDeviceInfo info;
  info.ip = textAt(in, "ip");
  info.mac = textAt(in, "mac");
  info.type = intAt(in, "type");
  info.dev_uuid = textAt(in, "dev_uuid");
  info.dev_name = textAt(in, "dev_name");
  info.pri_port = intAt(in, "pri_port");
  info.support_serv = intAt(in, "support_serv");
  info.miscellaneous = textAt(in, "miscellaneous");
  info.device_id = textAt(in, "device_id");
  info.device_type = textAt(in, "device_type");
  return info;
}

std::string DMPMDeviceInfo::debugDescription() const {
  // The user name and pass phrase are left out: descriptions end up in logs.
  return KitDescription("DMPMDeviceInfo", this)
      .add("ip", ip)
      .add("mac", mac)
      .add("type", type)
      .add("dev_uuid", dev_uuid)
      .add("dev_name", dev_name)
      .add("pri_port", pri_port)
      .add("support_serv", support_serv)
      .add("miscellaneous", miscellaneous)
      .add("device_id", device_id)
      .add("device_type", device_type)
      .text();
}
