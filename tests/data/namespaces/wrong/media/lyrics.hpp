#pragma once
// Switches namespace half way: the second half is not in its folder's.
namespace corvane::media {
}  // namespace corvane::media
namespace corvane::lyrics {
}  // namespace corvane::lyrics
