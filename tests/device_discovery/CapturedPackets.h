#pragma once

#include <QByteArray>

namespace captured {

// Announcements captured from avahi-daemon 0.8 for
//   avahi-publish -s Desk _veltrix._tcp 8080 G=1 mn=TQ4
//       mac=MDI6MDA6YTE6MDA6MDA6MDY= t=0x0005 devid=ABC v=1.2.3
// and
//   avahi-publish -s "Lab Box" _veltrix._tcp 8443 G=0 mn=tq4 mac=!! t=0x0005
inline const char* const kDeskAnnouncement =
    "000084000000000600000000044465736b085f76656c74726978045f746370056c6f63616c0000108001000011"
    "94004303473d31066d6e3d5451341c6d61633d4d4449364d444136595445364d4441364d4441364d44593d0874"
    "3d3078303030350964657669643d41424307763d312e322e33c011000c0001000011940002c00cc00c00218001"
    "00000078000b000000001f9002766dc01fc093001c8001000000780010fe80000000000000c846eafffe9c1e8b"
    "c093000180010000007800040a4d0001095f7365727669636573075f646e732d7364045f756470c01f000c0001"
    "000011940002c011";
inline const char* const kLabAnnouncement =
    "000084000000000300000000074c616220426f78085f76656c74726978045f746370056c6f63616c0000108001"
    "00001194001b03473d30066d6e3d747134066d61633d212108743d307830303035c014000c0001000011940002"
    "c00cc00c0021800100000078000b0000000020fb02766dc022";

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// Offsets in the Desk announcement: the header's flags; the class and the
// TTL of its TXT record; the TTLs of its first PTR and of its SRV record.
constexpr int kFlagsAt = 2;
constexpr int kTxtClassAt = 40;
constexpr int kTxtTtlAt = 42;
constexpr int kPtrTtlAt = 121;
constexpr int kSrvTtlAt = 135;
// Offset of the seven letters "Lab Box" in the Lab announcement.
constexpr int kLabNameAt = 13;

// The packet with bytes replaced from `at` on.
inline QByteArray patched(QByteArray packet, int at, const QByteArray& bytes) {
    packet.replace(at, bytes.size(), bytes);
    return packet;
}

} // namespace captured
