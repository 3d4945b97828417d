// vq_rgbled's battery ADC (channel 3 of the board's SAR ADC through IIO).
#pragma once

#define RGBLED_DIVIDER 21.0f

void rgbled_adc_discover();
void rgbled_adc_read_scale();
// One reading of in_voltage3_raw: 0 with the raw value and volts, or -1.
int rgbled_adc_read(int *raw, float *volts);
float rgbled_volts(int raw, float scale);
