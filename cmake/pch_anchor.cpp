// The one source of the object libraries that only build a shared precompiled header
// (cmake/Library.cmake); it compiles to nothing.
