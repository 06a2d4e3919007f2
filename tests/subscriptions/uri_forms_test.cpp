#include "subscriptions/uri_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "subscriptions/snmp_keys.h"

namespace event_service {
namespace {

struct DestinationCase {
  std::string_view protocol;
  std::string_view destination;
  bool fits;
  bool isSse = false;
};

constexpr DestinationCase kDestinationCases[] = {
    {"Redfish", "https://192.168.0.2/events?a=b", true},
    {"Redfish", "HTTP://host_1.example.com:8080", true},
    {"Redfish", "http://[2001:db8::1]:80/x", true},
    {"Redfish", "http://host:/", true},
    {"Redfish", "https://user:secret@host/", false},
    {"Redfish", "https://user@host/", false},
    {"Redfish", "https://@host/", false},
    {"Redfish", "https:///path", false},
    {"Redfish", "https:host", false},
    {"Redfish", "//host/path", false},
    {"Redfish", "ftp://host/", false},
    {"Redfish", "https://host:0/", false},
    {"Redfish", "https://host:65536/", false},
    {"Redfish", "https://host:8o/", false},
    {"Redfish", "https://ho st/", false},
    {"Redfish", "https://host/\r\nX: y", false},
    {"Redfish", "https://*/", false},
    {"Redfish", "http://[::1", false},
    {"Redfish", "", false},
    {"Redfish", "redfish-sse://10.0.0.1:443", false},
    {"Redfish", "redfish-sse://10.0.0.1:443", true, true},
    {"Redfish", "https://host/", false, true},
    {"SNMPv2c", "snmp://192.168.0.2:162", true},
    {"SNMPv3", "snmp://user@[fe80::1]/", true},
    {"SNMPv1", "snmp://", false},
    {"SNMPv1", "https://host/", false},
    {"SMTP", "mailto:admin@example.com", true},
    {"SMTP", "MAILTO:a@example.com,b%2B@example.com?subject=Events", true},
    {"SMTP", "mailto:admin", false},
    {"SMTP", "mailto:@example.com", false},
    {"SMTP", "mailto:a@example.com,", false},
    {"SMTP", "mailto:a%0d%0aRcpt@example.com", false},
    {"SMTP", "admin@example.com", false},
    {"SyslogTCP", "syslog://host:514", true},
    {"SyslogTLS", "host", true},
    {"SyslogTLS", "192.168.0.2:6514", true},
    {"SyslogTCP", "[fe80::1]:514", true},
    {"SyslogTCP", "fe80::1", false},
    {"SyslogTCP", "host:", false},
    {"SyslogTCP", "host:514/x", false},
    {"SyslogTCP", "host/", false},
    {"SyslogTCP", "user@host", false},
    {"SyslogTCP", "host\"\n*.* @@evil", false},
    {"SyslogTCP", "https://host", false},
    {"SyslogTCP", "", false},
    {"SyslogUDP", "host", false},
    {"", "https://host/", false},
};

TEST(Destination, IsJudgedByItsProtocol) {
  for (const DestinationCase& row : kDestinationCases) {
    EXPECT_EQ(IsDestinationFor(row.protocol, row.isSse, row.destination), row.fits)
        << row.protocol << " " << row.destination << (row.isSse ? " (stream)" : "");
  }
}

TEST(ResourceReference, StaysBelowTheServiceRoot) {
  for (const std::string_view uri :
       {"/redfish/v1/", "/redfish/v1/Chassis/1", "/redfish/v1/Chassis/1/Thermal#/Fans/0"}) {
    EXPECT_TRUE(IsResourceReference(uri)) << uri;
  }
  for (const std::string_view uri :
       {"", "/redfish/v1", "/redfish/v10/Chassis", "/other", "redfish/v1/Chassis", "/redfish/v1/../secret",
        "/redfish/v1/./Chassis", "/redfish/v1/a b", "/redfish/v1/a\nb", "/redfish/v1/\"", "/redfish/v1/[x]",
        "http://host/redfish/v1/Chassis"}) {
    EXPECT_FALSE(IsResourceReference(uri)) << uri;
  }
}

TEST(SnmpKeys, ThePrefixDecidesWhatFollows) {
  const struct {
    std::string key;
    bool isAuthentication;
    bool isEncryption;
  } cases[] = {
      {"a plain pass phrase, with ~", true, true},
      {"Passphrase:secret", true, true},
      {"Passphrase:", false, false},
      {"Hex:" + std::string(15, 'a'), false, false},
      {"Hex:" + std::string(16, 'a'), false, true},
      {"Hex:" + std::string(24, 'F'), true, true},
      {"Hex:" + std::string(64, '0'), true, true},
      {"Hex:" + std::string(65, '0'), true, false},
      {"Hex:" + std::string(96, '0'), true, false},
      {"Hex:" + std::string(97, '0'), false, false},
      {"Hex:" + std::string(24, 'g'), false, false},
      {"*****", true, true},
      {"", false, false},
      {"tab\there", false, false},
      {"Stra\xC3\x9F"
       "e",
       false, false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(IsSnmpAuthenticationKey(row.key), row.isAuthentication) << row.key;
    EXPECT_EQ(IsSnmpEncryptionKey(row.key), row.isEncryption) << row.key;
  }
}

}  // namespace
}  // namespace event_service
