#pragma once

namespace raid::cli {

// raidctl's exit status is a set of bits, so one run can report several findings.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;       // bad command line or bad input file
inline constexpr int kExitNoEnclosure = 2;    // the disk could not be opened or did not answer
inline constexpr int kExitCommandFailed = 4;  // a controller command failed after it answered
inline constexpr int kExitDriveFailed = 8;    // a drive of an enclosure failed
inline constexpr int kExitDriveMissing = 16;  // a drive is absent or only inserted
inline constexpr int kExitRebuilding = 32;    // a rebuild is running
// `smart`: a drive's SMART verdict.
inline constexpr int kExitSmartError = 64;
inline constexpr int kExitSmartWarning = 128;

// `monitor --test-alert`: a notification channel failed (besides kExitOk and kExitBadInput).
inline constexpr int kExitAlertFailed = 4;

}  // namespace raid::cli
