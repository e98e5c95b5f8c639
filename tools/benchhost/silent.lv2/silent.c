/* The host's own floor: an LV2 instrument that takes MIDI and plays nothing.
   jalv-paced.sh plays it beside the instruments, so that the table shows what
   jalv and JACK cost by themselves for every period, with no instrument work. */
#include <lv2/core/lv2.h>
#include <stdlib.h>
#include <string.h>

typedef struct
{
    float* out[2];
} Silent;

static LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char* bundle, const LV2_Feature* const* features)
{
    (void) descriptor, (void) rate, (void) bundle, (void) features;
    return calloc (1, sizeof (Silent));
}

static void connect (LV2_Handle handle, uint32_t port, void* data)
{
    Silent* self = (Silent*) handle;
    if (port < 2)
        self->out[port] = (float*) data;
}

static void run (LV2_Handle handle, uint32_t frames)
{
    Silent* self = (Silent*) handle;
    for (int channel = 0; channel < 2; ++channel)
        if (self->out[channel] != NULL)
            memset (self->out[channel], 0, frames * sizeof (float));
}

static void nothing (LV2_Handle handle) { (void) handle; }

static const LV2_Descriptor descriptor = {
    "urn:veltrane:bench:silent", instantiate, connect, nothing, run, nothing, free, NULL
};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : NULL;
}
