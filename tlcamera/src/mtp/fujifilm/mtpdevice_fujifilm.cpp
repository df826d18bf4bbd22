// The Fujifilm hook set: the standard hooks, installed slot by slot.
#include "mtp/mtpdevice_internal.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpfujifilm.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

bool mtpdevice_fujifilm_setup(mtpdevice_t&) { return true; }

bool mtpdevice_fujifilm_connect(mtpdevice_t&) { return true; }

void mtpdevice_fujifilm_parse_deviceinfo(mtpdevice_t& d) {
  TL_ASSERT(d.protocol == MTPPROTOCOL_Fujifilm);
  mtpdevicehooks_t& h = d.hooks;
  h = mtpdevicehooks_t{};
  h.setup = mtpdevice_fujifilm_setup;
  h.connect = mtpdevice_fujifilm_connect;
  h.read_devicepropdesc = mtpdevice_generic_read_devicepropdesc;
  h.read_devicepropvalue = mtpdevice_generic_read_devicepropvalue;
  h.write_devicepropvalue = mtpdevice_generic_write_devicepropvalue;
  h.poll = mtpdevice_generic_poll;
  // Without it ObjectAdded and CaptureComplete would be dropped: no capture
  // would complete and no photo would be downloaded.
  h.handle_event = mtpdevice_generic_handle_event;
  h.capture = mtpdevice_generic_capture;
  h.download = mtpdevice_generic_download;
  h.delete_handle = mtpdevice_generic_delete_handle;
  h.delete_object = mtpdevice_generic_delete_object;
  if (mtpdevice_lists(d, MTPPROPERTY_DateTime)) {
    h.get_datetime = mtpdevice_generic_get_datetime;
    h.set_datetime = mtpdevice_generic_set_datetime;
  }
  h.format = mtpdevice_generic_format;
  h.get_storage_ids = mtpdevice_generic_get_storage_ids;
  h.compute_str = mtpdevice_generic_compute_property_str;
  h.record_error = mtpdevice_generic_record_error;
  h.record_zero_read = mtpdevice_generic_record_zero_read;
  for (mtpcameraproperty_t& binding : d.properties) mtpcameraproperty_map(binding, d);
  if (mtpdevice_lists(d, MTPCOMMAND_GetPartialObject)) h.download_file = mtpdevice_generic_download_file;
}

}  // namespace tl
