#pragma once

// On an X display, asks the server to report a held key as repeated presses
// and one release, as a keyboard hook sees it. Without it a held key comes as
// release/press pairs, and Qt tells such a pair from a real release only when
// the press has already arrived, so a held camera key now and then stops the
// camera it moves. True when the display took the request; false on other
// platforms (their held keys already come as presses only).
bool SetDetectableAutoRepeat();
