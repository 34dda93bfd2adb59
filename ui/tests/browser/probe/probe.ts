// Hands the card functions to the browser test, which drives them from outside.
import { download_data_url, draw_score_card } from "../../../src/score_card";

Object.assign(window, { draw_score_card, download_data_url });
