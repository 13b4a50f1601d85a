// The multicast switch, alone: it drives the multicast manager.
#include "Kelvane.h"
#include "KelvaneGlobals.h"

int KVAV_MultiCast_Set(int enable, const char* groupAddress, unsigned short port, unsigned long confId,
                       unsigned long userId)
{
    return Kelvane().net.MultiCastSet(enable, groupAddress, port, static_cast<uint32_t>(confId),
                                      static_cast<uint32_t>(userId));
}
