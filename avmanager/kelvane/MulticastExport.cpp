// The multicast switch, alone: it drives the multicast manager.
#include "Kelvane.h"

int KVAV_MultiCast_Set(int enable, const char* groupAddress, unsigned short port, unsigned long confId,
                       unsigned long userId)
{
    // No multicast reception in this build yet: no group is joined.
    return 0;
}
