import { category_colors, MASCOT_PATH, PALETTE } from "../constants";
import * as flow from "../flows";
import { useT } from "../lang";
import { usePage, usePageState } from "../page_context";
import { hardware_ceiling } from "../score";
import { ScoreGauge } from "../ScoreGauge";
import type { BenchmarkResult, Optimization } from "../types";
import { Bar, Card, Chip, col, MONO, muted, Note, row } from "../ui";

/** 45,600 IOPS reads 46K; below 1,000 the plain number. */
export const format_iops = (v: number) => (v >= 1000 ? `${Math.round(v / 1000)}K` : String(Math.round(v)));

export const bench_line = (b: BenchmarkResult) =>
  `CPU: ${Math.round(b.cpu_events_per_sec ?? 0)} ev/s · RAM: ${Math.round(b.ram_mb_per_sec ?? 0)} MB/s · Disco: ${format_iops(b.disk_iops ?? 0)} IOPS`;

/** The share of analyses answered from the cache, shown once there are at least two. */
export const cache_line = (hits: number, misses: number, rate: number) =>
  hits + misses > 1 ? `🔁 ${Math.round(rate * 100)}% de coincidencia histórica con análisis anteriores de este PC` : null;

const RISK_COLORS: Record<string, string> = { bajo: PALETTE.green, medio: PALETTE.yellow };

/** Saves the script as a text file; the object URL is let go as soon as the download has started. */
function download_script(script: string) {
  const href = URL.createObjectURL(new Blob([script], { type: "text/plain" }));
  const a = document.createElement("a");
  a.href = href;
  a.download = "zuv_boost.sh";
  document.body.appendChild(a);
  a.click();
  a.remove();
  URL.revokeObjectURL(href);
}

function OptCard({ o, id, on, busy, onToggle }: { o: Optimization; id: string; on: boolean; busy: boolean; onToggle: () => void }) {
  const { t } = useT();
  const c = category_colors(o.categoria);
  const box = (
    <input
      type="checkbox"
      checked={on}
      disabled={busy}
      // The box moves to the other list when ticked or unticked: the same key keeps it focused.
      data-focus-key={`opt:${id}`}
      title={t(on ? "results_uncheck_title" : "results_check_title")}
      onChange={onToggle}
      style={{ cursor: busy ? "wait" : "pointer", width: 16, height: 16, accentColor: PALETTE.orange }}
    />
  );
  if (!on) {
    return (
      <div data-testid="skipped-opt" style={row(10, { opacity: 0.65, padding: "8px 12px", border: `1px solid ${PALETTE.border}`, borderRadius: 8 })}>
        {box}
        <span style={{ flex: 1, fontSize: 13 }}>{o.titulo}</span>
        <span style={muted(11)}>
          {o.mejora_estimada} · riesgo {o.riesgo}
        </span>
      </div>
    );
  }
  const impact = Number(o.impacto) || 0;
  return (
    <Card style={row(12, { alignItems: "flex-start" })}>
      {box}
      <div style={col(6, { flex: 1 })} data-testid="selected-opt">
        <div style={row(8)}>
          <Chip color={c.text} bg={c.bg}>
            {o.categoria}
          </Chip>
          <span style={{ fontWeight: 700, fontSize: 14 }}>{o.titulo}</span>
        </div>
        <div style={muted(12)}>{o.descripcion}</div>
        <div style={row(6, { flexWrap: "wrap" })}>
          <Chip color={PALETTE.green}>{o.mejora_estimada}</Chip>
          <Chip color={PALETTE.muted}>⏱ {o.tiempo_estimado}</Chip>
          <Chip color={RISK_COLORS[o.riesgo ?? ""] ?? PALETTE.red}>riesgo {o.riesgo}</Chip>
        </div>
        {o.comando_preview && <div style={{ fontFamily: MONO, fontSize: 11, color: PALETTE.green }}>$ {o.comando_preview}</div>}
        <div style={row(8)}>
          <div style={{ flex: 1 }}>
            <Bar percent={impact} color={c.text} />
          </div>
          <span style={{ fontSize: 11, color: c.text }}>{impact}%</span>
        </div>
      </div>
    </Card>
  );
}

export function ResultsScreen() {
  const { t } = useT();
  const ctx = usePage();
  const s = usePageState();
  const a = s.run.analysis;
  if (a === null) return null;
  const opts = a.optimizaciones ?? [];
  const actual = a.score_actual ?? 0;
  const optimized = a.score_optimizado ?? 0;
  const keys = s.run.scan ? Object.keys(s.run.scan).length : 0;
  const chosen = opts.filter((o, i) => s.results.selection.includes(flow.opt_id(o, i)));
  const skipped = opts.length - chosen.length;
  const toggle = (o: Optimization, i: number) => () => flow.toggle_selection(ctx, flow.opt_id(o, i));
  const home = () => flow.new_analysis(ctx);

  if (chosen.length === 0) {
    return (
      <Card style={col(14, { alignItems: "center", textAlign: "center", padding: 28 })}>
        <ScoreGauge score={actual} label={t("results_current_score_label")} size={130} />
        <div tabIndex={-1} data-focus-fallback style={{ fontSize: 18, fontWeight: 700 }}>
          {t("results_optimal_title")}
        </div>
        <div style={muted(13)}>
          Zuv ha analizado {keys} parámetros del kernel y determina que tu sistema ya está optimizado. No hay cambios necesarios en este momento.
        </div>
        {a.analisis && (
          <Note color={PALETTE.muted} style={{ textAlign: "left" }}>
            <div style={{ fontWeight: 700, marginBottom: 4 }}>{t("results_claude_diagnosis_label")}</div>
            {a.analisis}
          </Note>
        )}
        {skipped > 0 && <div style={muted(12)}>{skipped} optimizaciones descartadas por política de seguridad</div>}
        <button className="btn-secondary" onClick={home}>
          {t("results_back_home_button")}
        </button>
      </Card>
    );
  }

  const gain = optimized - actual;
  const stats = s.run.cache_stats;
  const hit_line = stats ? cache_line(stats.hit_count, stats.miss_count, stats.hit_rate) : null;
  const pinned = Object.entries(stats?.pinned_params ?? {});
  const b = s.run.bench;
  return (
    <>
      <Card style={row(18, { flexWrap: "wrap" })}>
        <img src={MASCOT_PATH} alt="Zuv" width={90} height={90} style={{ objectFit: "contain" }} />
        <ScoreGauge score={actual} label={t("results_actual_label")} size={100} />
        <span style={{ fontSize: 22, color: PALETTE.muted }}>→</span>
        <ScoreGauge score={optimized} label={t("results_optimized_label")} size={100} />
        <div style={col(6, { flex: 1, minWidth: 200 })}>
          <div style={{ fontSize: 22, fontWeight: 800, color: PALETTE.green }}>
            +{gain} <span style={muted(12, { fontWeight: 400 })}>{t("results_points_label")}</span>
          </div>
          {s.run.from_cache ? (
            <Chip color={PALETTE.yellow}>{t("results_from_cache_badge")}</Chip>
          ) : (
            s.run.response_ms > 0 && (
              <span style={muted(11)}>
                ⏱ {t("results_ai_analysis_in")} {(s.run.response_ms / 1000).toFixed(1)}s
              </span>
            )
          )}
          {hit_line && <span style={muted(11)}>{hit_line}</span>}
          <div style={{ fontSize: 13, lineHeight: 1.5 }}>{a.analisis}</div>
        </div>
      </Card>
      {pinned.length > 0 && (
        <Note color={PALETTE.muted}>
          <div style={{ fontWeight: 700, marginBottom: 4 }}>{t("results_cache_memory_title")}</div>
          {pinned.map(([k, v]) => (
            <div key={k} style={{ fontFamily: MONO, fontSize: 11 }}>
              <b>{k}</b> = {v}
            </div>
          ))}
        </Note>
      )}
      {gain <= 3 && s.run.scan && hardware_ceiling(s.run.scan) < 85 && (
        <Note color={PALETTE.yellow}>
          {t("results_low_ceiling_part_1")} <b>{t("results_low_ceiling_measurable")}</b> {t("results_low_ceiling_part_2")}
        </Note>
      )}
      {b && (
        <div style={row(10, { fontSize: 12, flexWrap: "wrap" })} data-testid="bench-line">
          {b.measured ? (
            <>
              <Chip color={PALETTE.green}>{t("benchmarks_measured_badge")}</Chip>
              <span style={{ fontFamily: MONO }}>{bench_line(b)}</span>
            </>
          ) : (
            <>
              <Chip color={PALETTE.yellow}>{t("benchmarks_estimated_badge")}</Chip>
              <span style={muted(12)}>
                {(b.missing_tools ?? []).length > 0 ? `Instala ${b.missing_tools!.join(" y ")} para score medido` : t("benchmarks_kernel_score")}
              </span>
            </>
          )}
        </div>
      )}
      <details className="card" style={{ padding: "10px 16px" }}>
        <summary style={{ cursor: "pointer", fontSize: 13 }}>
          {t("results_view_system_metrics")} ({keys} {t("results_parameters_label")})
        </summary>
        <div style={{ fontFamily: MONO, fontSize: 11, marginTop: 8 }}>
          {Object.entries(s.run.scan ?? {}).map(([k, v]) => (
            <div key={k}>
              <span style={{ color: PALETTE.orange }}>{k}</span>: {typeof v === "string" ? v : JSON.stringify(v)}
            </div>
          ))}
        </div>
      </details>
      <div tabIndex={-1} data-focus-fallback style={{ fontWeight: 700 }}>
        ✅ {t("results_to_apply_title")} ({chosen.length})
      </div>
      {opts.map((o, i) => s.results.selection.includes(flow.opt_id(o, i)) && <OptCard key={i} o={o} id={flow.opt_id(o, i)} on busy={s.results.regenerating} onToggle={toggle(o, i)} />)}
      {skipped > 0 && (
        <>
          <div style={{ fontWeight: 700, color: PALETTE.muted }}>
            ⏭ {t("results_skipped_title")} ({skipped})
          </div>
          {opts.map((o, i) => !s.results.selection.includes(flow.opt_id(o, i)) && <OptCard key={i} o={o} id={flow.opt_id(o, i)} on={false} busy={s.results.regenerating} onToggle={toggle(o, i)} />)}
        </>
      )}
      <Card style={col(10)}>
        <div style={row(8, { justifyContent: "space-between", flexWrap: "wrap" })}>
          <div>
            <div style={{ fontWeight: 700 }}>{t("results_generated_script_title")}</div>
            <div style={muted(11, { fontFamily: MONO })}>sudo bash zuv_boost.sh</div>
          </div>
          <div style={row(8)}>
            <button className="btn-secondary" onClick={() => ctx.store.set({ results: { script_shown: !s.results.script_shown } })}>
              {t(s.results.script_shown ? "results_hide_script" : "results_show_script")}
            </button>
            <button className="btn-secondary" onClick={() => download_script(s.results.script)}>
              {t("results_download_script")}
            </button>
            <button className="btn-primary" disabled={s.results.regenerating} style={{ opacity: s.results.regenerating ? 0.6 : 1 }} onClick={() => flow.apply(ctx)}>
              {t(s.results.regenerating ? "results_updating_script" : "results_apply_button")}
            </button>
          </div>
        </div>
        {s.results.script_shown && (
          <pre data-testid="script" style={{ fontFamily: MONO, fontSize: 11, maxHeight: 300, overflow: "auto", background: "#010409", padding: 10, borderRadius: 8, color: PALETTE.green }}>
            {s.results.script}
          </pre>
        )}
      </Card>
      <div style={muted(12)}>{t("results_gnome_auth_warning")}</div>
      <div style={row(8)}>
        <button className="btn-secondary" onClick={home}>
          {t("results_new_analysis_back")}
        </button>
        <button className="btn-secondary" onClick={() => flow.export_report(ctx)}>
          {t("results_export_report_button")}
        </button>
      </div>
    </>
  );
}
