#pragma once
// core's root holds corvane's own types, not a subsystem's.
namespace corvane::media {
struct Track;
}  // namespace corvane::media
