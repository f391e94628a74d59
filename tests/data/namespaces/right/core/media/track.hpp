#pragma once
// core's types of one subsystem live in its folder and namespace.
namespace corvane::media {
struct Track;
}  // namespace corvane::media
