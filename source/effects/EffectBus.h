#pragma once

namespace veltrane
{
/** The bus sections, in routing order: what the effect sends of the panel feed. */
enum class Bus : int { bass, brass, pianos, strings };
inline constexpr int kNumBuses = 4;
} // namespace veltrane
