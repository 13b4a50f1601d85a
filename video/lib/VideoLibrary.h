#pragma once

class Logger;
class VideoRenderManager;

// The library-wide objects, made when the library is loaded and freed when it
// is unloaded. Either is null when it could not be made.
Logger* VideoLibraryLog();
VideoRenderManager* VideoLibraryRenders();
