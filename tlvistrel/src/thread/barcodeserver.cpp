// The barcode thread's request: the decoded text of a barcode in an image file.
#include "appenums.h"
#include "thread/workers.h"
#include "tl/core/debug.h"
#include "tl/image/imageresource.h"

namespace {

void scan_barcode(barcodeserver_t& server, tl::msgnode_t& node, const tl::msg_t* request) {
  tl::string_t path, text;
  tl::string_init(path);
  tl::string_init(text);
  tl::imageresource_t image;
  tl::imageresource_init(image);
  // Each step needs the one before it, so a missing filename field, a file that does not decode or
  // a failed scan skips the rest and leaves ok false for the nack below.
  bool ok = tl::msgdata_getref(tl::msg_data(request), nullptr, BARCODEFIELD_BarcodeFilename, path) &&
            tl::imageresource_decode(image, path) &&
            tl::barcodescanner_scan(server.scanner, tl::imageresource_obj(image), text);
  tl::imageresource_term(image);
  if (ok) {
    tl::msgbuilder_t& b = server.builder;
    tl::msgbuilder_lock(b);
    tl::msg_t* reply = nullptr;
    // The reply comes out of the builder, so the lock is held until sendack has returned. A failed
    // step only clears ok, so the unlock still runs.
    ok = tl::msgbuilder_begin(b, tl::msg_id(request), tl::MSGDATATYPE_Object) &&
         tl::msgbuilder_add(b, BARCODEFIELD_BarcodeInfo, text) && tl::msgbuilder_end(b, &reply) &&
         tl::msgnode_sendack(node, request, reply);
    tl::msgbuilder_unlock(b);
  }
  // By now ok covers both the scan and the ack, so a reply that could not be built or sent also
  // ends in a nack.
  if (!ok) tl::msgnode_sendnack(node, request, nullptr);
  tl::string_term(text);
  tl::string_term(path);
}

}  // namespace

void barcodeserver_init(barcodeserver_t& obj) {
  tl::barcodescanner_init(obj.scanner);
  tl::msgbuilder_init(obj.builder);
}

void barcodeserver_term(barcodeserver_t& obj) {
  tl::msgbuilder_term(obj.builder);
  tl::barcodescanner_term(obj.scanner);
}

void barcodeserver_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user) {
  barcodeserver_t& server = *static_cast<barcodeserver_t*>(user);
  if (tl::msg_type(msg) != tl::MSGTYPE_Request) {
    TL_ASSERT(false);
    return;
  }
  if (tl::msg_id(msg) != BARCODEMSG_ScanBarcode) {
    TL_ASSERT(false);
    // Refused rather than dropped, so the sender is not left waiting.
    tl::msgnode_sendnack(node, msg, nullptr);
    return;
  }
  scan_barcode(server, node, msg);
}
