// The counts store_host's save loop writes, shared with the kill tests that judge what a
// killed loop left: short and long texts by turns.
#pragma once

namespace test {

// The count of the loop's save number n (from 1): n for odd n, n * 100001 for even n.
inline unsigned long long save_loop_value(unsigned long long n) { return n % 2 ? n : n * 100001; }

}  // namespace test
