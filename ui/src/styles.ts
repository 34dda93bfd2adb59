// The page's one style block: the reset, scrollbars and the three shared classes.
export const PAGE_STYLE = `
*{box-sizing:border-box;margin:0;padding:0}
body{background:#0d1117}
::-webkit-scrollbar{width:6px;height:6px}
::-webkit-scrollbar-track{background:#161b22}
::-webkit-scrollbar-thumb{background:#21262d;border-radius:3px}
.card{background:#161b22;border:1px solid #21262d;border-radius:12px}
.btn-primary{background:#FF6B00;color:#fff;border:none;border-radius:10px;padding:12px 32px;font-size:15px;font-weight:700;letter-spacing:.3px;cursor:pointer}
.btn-primary:hover{background:#cc5500}
.btn-secondary{background:transparent;color:#8b949e;border:1px solid #21262d;border-radius:8px;padding:7px 16px;font-size:13px;cursor:pointer}
.btn-secondary:hover{border-color:#FF6B00;color:#e6edf3}
button:disabled{cursor:not-allowed}
:focus-visible{outline:2px solid #FF6B00;outline-offset:2px}
@keyframes pulse{50%{opacity:.3}}
`;
