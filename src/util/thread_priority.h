#pragma once

namespace nft {

/// Gives the calling thread the lowest priority the system has for it, so
/// that work which can wait (a digest no key needs, writing an image out)
/// never takes a processor from the thread that the run waits on: on two
/// processors it has the other to itself; on one, it runs while the run's
/// thread waits for it. Nothing happens where the system says no.
void giveWayToTheRun();

}  // namespace nft
