#pragma once

#include <string_view>

#include "device/command_packet.hpp"
#include "device/scsi_request.hpp"

namespace raid::device::trace_format {

// A request trace is a text file of JSON objects, one a line, numbered by "seq" from 0 in the
// order things happened. A line is one of four kinds, told apart by the key it carries:
//
//   a request  {"seq":N,"t_ms":T,"cdb":"<20 hex digits>","len":L,"ok":B[,"err":E][,"data":D]}
//   an open    {"seq":N,"t_ms":T,"open":S,"ok":B[,"err":E][,"errno":C,"errcat":K]}
//   a change   {"seq":N,"t_ms":T,"change":true}  the system said devices came or went
//   a fact     {"seq":N,"fact":F,...}  what the system told about its disks
//
// T is milliseconds since the trace began; D the bytes a request returned, as hex (reads of
// the reply sector and inquiries); S the disk selector byte; C and K the system's error number
// and its category ("generic" or "system") of an open that failed.

inline constexpr std::string_view kSeq = "seq";
inline constexpr std::string_view kTime = "t_ms";
inline constexpr std::string_view kCdb = "cdb";
inline constexpr std::string_view kLength = "len";
inline constexpr std::string_view kOk = "ok";
inline constexpr std::string_view kError = "err";
inline constexpr std::string_view kData = "data";
inline constexpr std::string_view kOpen = "open";
inline constexpr std::string_view kErrno = "errno";
inline constexpr std::string_view kErrorCategory = "errcat";
inline constexpr std::string_view kCategoryGeneric = "generic";
inline constexpr std::string_view kCategorySystem = "system";
inline constexpr std::string_view kChange = "change";
inline constexpr std::string_view kFact = "fact";

// Facts and their fields.
// The disk a single-disk command addresses and how the command names it.
inline constexpr std::string_view kFactSource = "source";
inline constexpr std::string_view kDescription = "description";
inline constexpr std::string_view kDrive = "drive";
// The volumes the system lists: bit i is letter 'A' + i.
inline constexpr std::string_view kFactDriveMask = "drive_mask";
inline constexpr std::string_view kMask = "mask";
// A volume's drive type, its extent and its name.
inline constexpr std::string_view kFactDriveType = "drive_type";
inline constexpr std::string_view kLetter = "letter";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kFactVolume = "volume";
inline constexpr std::string_view kOpened = "opened";
inline constexpr std::string_view kDisk = "disk";
inline constexpr std::string_view kOffset = "offset";
inline constexpr std::string_view kExtentLength = "length";
inline constexpr std::string_view kFactVolumeName = "volume_name";
inline constexpr std::string_view kName = "name";
// A physical drive: present with its path, stable name and bus, or absent.
inline constexpr std::string_view kFactPhysicalDisk = "physical_disk";
inline constexpr std::string_view kPresent = "present";
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kStableId = "stable_id";
inline constexpr std::string_view kBus = "bus";
// An open of a disk by its path, to tell what a disk that discovery did not list says: its
// path and the open's outcome, as an open line has it.
inline constexpr std::string_view kFactTryOpen = "try_open";

// Whether a request's answer is kept in the trace: the reply sector, which carries everything
// the controller says, and the inquiry. Other reads only spell out commands; their data is the
// user's and stays out of the trace.
constexpr bool KeepsData(const ScsiRequest& request) {
    return (request.is_read() && request.lba() == kReplySector && request.sector_count() == 1) ||
           request.opcode() == kOpcodeInquiry;
}

}  // namespace raid::device::trace_format
