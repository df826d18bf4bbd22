// The worker threads' bodies and request handlers.
//
// Each worker owns one message node (held by the application logic), blocks
// on its thread's channel and answers one request kind with exactly one ack
// or nack: the image thread DecodeImage, the barcode thread ScanBarcode. The
// camera thread runs the camera server on its node.
//
// The owner starts a body with tl::thread_run and the address of a
// workerargs_t, waits with tl::msgnode_wait until the body has attached the
// node, and ends it with tl::msgchannel_sendeom and tl::thread_wait.
#pragma once

#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/path.h"
#include "tl/image/barcodescanner.h"

struct workerargs_t {
  tl::msgnode_t* node;
};

// The image thread's record: the builder of its acks, then the cache folder.
struct imageserver_t {
  tl::msgbuilder_t builder;
  tl::dirname_t cache_dir;
};
void imageserver_init(imageserver_t& obj);
void imageserver_term(imageserver_t& obj);
void imageserver_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user);

// The barcode thread's record.
struct barcodeserver_t {
  tl::barcodescanner_t scanner;
  tl::msgbuilder_t builder;
};
void barcodeserver_init(barcodeserver_t& obj);
void barcodeserver_term(barcodeserver_t& obj);
void barcodeserver_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user);

// "tl image": empties the thumbnail cache of the previous run, yielding to
// its channel before every file, then serves DecodeImage.
void imagenode_thread(void* args);
// "tl barcode": serves ScanBarcode.
void barcodenode_thread(void* args);
// "tl camera": the camera server on the node, until end-of-messages and the
// end of every download worker.
void cameranode_thread(void* args);
