/*
 * Makes and destroys the shared gpu_t; its hook and open step are set before gpu_set_instance()
 * publishes it.
 */
#include "gui/display/displaydevice.h"

#include "gui/gpu/gpu.h"
#include "gui/scene/scenedockini.h"

gpu_t* displaydevice_create(void (*step)(void* user), void* user) {
  gpu_t* gpu = new gpu_t;
  gpu_init(*gpu);
  gpu_set_context_hook(*gpu, scenedock_context_hook, nullptr);
  gpu_set_open_step(*gpu, step, user);
  gpu_set_instance(gpu);
  return gpu;
}

void displaydevice_destroy(gpu_t* gpu) {
  if (!gpu) return;
  // Another gpu_t may be the instance by now; that one stays.
  if (gpu_instance() == gpu) gpu_set_instance(nullptr);
  gpu_term(*gpu);
  delete gpu;
}
