// The page's flows that call several commands, one file per feature. Each
// works on the store of a FlowContext, so tests drive them with a fake bridge
// and fake timers.
export { error_text } from "./common";
export { idle_header_of, start_up } from "./start_up";
export { choose_profile, new_analysis, opt_id, run_analysis, selected_opts, SERVICE_UNAVAILABLE, SERVICE_UNAVAILABLE_MESSAGE, toggle_selection } from "./analysis";
export { apply } from "./apply";
export { cancel_reboot, countdown_tick, reboot_later, reboot_now } from "./reboot";
export { install_update } from "./update";
export { export_report, report_filename } from "./report";
export { open_share, share_lines } from "./share";
export { reapply_lost } from "./lost";
export { restore_rollback } from "./rollbacks";
export { disable_startup, load_startup, plural, reactivate_startup, toggle_startup } from "./startup_items";
export { clear_history } from "./history";
