import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/index.css";
import { App } from "./App";
import { JobsProvider } from "../features/jobs";
import { SidecarHostProvider } from "../features/sidecar";

const root = document.getElementById("root");
if (!root) throw new Error("The page has no #root element to mount Norvo Suite into.");

createRoot(root).render(
  <StrictMode>
    <SidecarHostProvider>
      <JobsProvider>
        <App />
      </JobsProvider>
    </SidecarHostProvider>
  </StrictMode>,
);
