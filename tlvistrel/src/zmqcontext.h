// The process-wide ZeroMQ context of the main thread's socket owners (the
// External API and the Lightroom link).
//
// Made on first use and ended by zmqcontext_release once every socket made
// from it is closed; a later zmqcontext_get makes a new one.
#pragma once

// Null, with an Error line, when ZeroMQ cannot make a context.
void* zmqcontext_get();
// Ends the context; blocks until each closed socket's linger has passed.
void zmqcontext_release();
